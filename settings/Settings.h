#pragma once

#include <array>

namespace fw {
class Application;
}

// The user's settings, read at start-up and written when the process ends;
// in between they are read and changed here directly.
extern int ResizeWidth;
extern int ResizeHeight;
extern int ResizeLockAspect;
extern int ResizeWindowOnZoom;

struct SettingDefinition {
    const char* name;
    int defaultValue;
    int* value;
};

// In the order they are read and written, all in the section "Settings".
const std::array<SettingDefinition, 4>& SettingDefinitions();
extern const char* const kSettingsSection;

void ReadSettings(const fw::Application& app);
void WriteSettings(fw::Application& app);
