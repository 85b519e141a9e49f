// What scene2qmx asks of the system (backend in posix/).
#pragma once

#include <string>

// 1 when standard error / standard input is a terminal.
int S2Q_StderrIsTty();
int S2Q_StdinIsTty();
// Folder for the exporter's settings file: $XDG_CONFIG_HOME/scene2qmx or
// ~/.config/scene2qmx, made when missing; "." when neither can be made.
std::string S2Q_SettingsDir();
// 1 when both paths name one existing file.
int S2Q_SameFile(const char *a, const char *b);
// The machine's and the user's names for the user text ("" when unknown).
std::string S2Q_ComputerName();
std::string S2Q_UserName();
