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
    // Zoom and scroll every image window together: 0 or 1.
    int linkViews;
    // Draw images with an alpha channel or a transparent palette entry over a checkerboard: 0 or 1.
    int showTransparency;
};

struct SettingDefinition {
    const char* name;
    int defaultValue;
    int Settings::*value;
    // Only 0 or 1 is kept; anything else in the file reads as the default.
    bool onOff = false;
};

// In the order they are read and written, all in the section "Settings".
const std::array<SettingDefinition, 6>& SettingDefinitions();
extern const char* const kSettingsSection;
