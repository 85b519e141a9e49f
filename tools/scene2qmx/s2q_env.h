// Where scene2qmx keeps the exporter's settings file.
#pragma once

#include <string>

// Folder for the exporter's settings file: $XDG_CONFIG_HOME/scene2qmx or
// ~/.config/scene2qmx, made when missing; "." when neither can be made.
std::string S2Q_SettingsDir();
