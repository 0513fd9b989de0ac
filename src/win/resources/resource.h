// Resource identifiers shared by the .rc file and the code.
#pragma once

#define IDI_PERDURIX 1
#define IDI_MENU_EXIT 101
#define IDI_MENU_HELP 102
#define IDI_MENU_FEEDBACK 103
#define IDI_MENU_ABOUT 104
#define IDI_RATING_LIKE 105
#define IDI_RATING_DISLIKE 106
#define IDI_POPUP_CLOSE 107
