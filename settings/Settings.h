#pragma once

#include <array>

namespace fw {
class Application;
}

// The user's settings, owned by the application: read at start-up and written when the process
// ends; in between, whoever was handed them reads and changes them directly.
struct Settings {
    // Every value at its default.
    Settings();

    void Read(const fw::Application& app);
    void Write(fw::Application& app) const;

    int resizeWidth;
    int resizeHeight;
    int resizeLockAspect;
    int resizeWindowOnZoom;
};

struct SettingDefinition {
    const char* name;
    int defaultValue;
    int Settings::*value;
};

// In the order they are read and written, all in the section "Settings".
const std::array<SettingDefinition, 4>& SettingDefinitions();
extern const char* const kSettingsSection;
