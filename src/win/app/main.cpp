#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    MessageBoxW(nullptr, L"Perdurix", L"Perdurix", MB_OK);
    return 0;
}
