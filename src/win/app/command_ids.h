// Command identifiers of the main window's menus and buttons. The end-to-end tests post these
// to the running program, because Wine cannot read another process's menus.
#pragma once

namespace perdurix::win::cmd {

enum : unsigned short {
    // File
    SelectProcess = 1001,
    ExportToFile = 1002,
    Exit = 1003,
    ExportHistory = 1004,
    // Options
    AutoCheck = 1101,
    DisplayCountdown = 1102,
    MinimizeToSystemTray = 1103,
    RestartUnresponsiveApplications = 1104,
    RunWithoutStartDirectory = 1105,
    UseExecutableDirectory = 1106,
    ResetToDefaults = 1107,
    RestartAtOnce = 1108,
    NotifyFromTray = 1109,
    StartWithWindows = 1110,
    PauseWatching = 1111,  // in the tray menu too
    KeepRunning = 1112,
    WriteEventLog = 1113,
    // Help
    OnlineHelp = 1201,
    UpdateNotifications = 1202,
    SendFeedback = 1203,
    About = 1204,
    // Grid context menu
    Edit = 1301,
    Delete = 1302,
    CheckResponsiveness = 1303,
    EndTask = 1304,
    ShowInExplorer = 1305,
    // Tray menu
    TrayExit = 1401,
    TrayOpen = 1402,      // what a click on the icon does
    TrayCheckNow = 1403,  // what the button "Check Now" does
    // The History page's context menu
    HistoryCopy = 1501,
    HistoryClear = 1502,
    HistorySelectAll = 1503,  // Ctrl+A on the History page
    NextPage = 1601,          // Ctrl+Tab
    PreviousPage = 1602,      // Ctrl+Shift+Tab
    // Controls
    CheckNow = 2001,
    PeriodEdit = 2002,
    PeriodSpin = 2003,
    Grid = 2004,  // S
    Pages = 2005,
    ProcessEdit = 2006,
    SelectProcessButton = 2007,
    StartFileEdit = 2008,
    SelectStartFileButton = 2009,
    InsertToList = 2010,
    StatusBar = 2011,
    HistoryList = 2012,
};

}  // namespace perdurix::win::cmd
