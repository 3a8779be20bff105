#include "settings/Settings.h"

#include "platform/framework/Application.h"

int ResizeWidth;
int ResizeHeight;
int ResizeLockAspect;
int ResizeWindowOnZoom;

const char* const kSettingsSection = "Settings";

const std::array<SettingDefinition, 4>& SettingDefinitions()
{
    static const std::array<SettingDefinition, 4> definitions{{
        {"ResizeWidth", 640, &ResizeWidth},
        {"ResizeHeight", 480, &ResizeHeight},
        {"ResizeLockAspect", 1, &ResizeLockAspect},
        {"ResizeWindowOnZoom", 1, &ResizeWindowOnZoom},
    }};
    return definitions;
}

namespace {

// Each value starts at its default, declared once in the table above.
const struct ApplyDefaults {
    ApplyDefaults()
    {
        for (const SettingDefinition& s : SettingDefinitions())
            *s.value = s.defaultValue;
    }
} applyDefaults;

} // namespace

void ReadSettings(const fw::Application& app)
{
    for (const SettingDefinition& s : SettingDefinitions())
        *s.value = app.GetProfileInt(QLatin1String(kSettingsSection), QLatin1String(s.name), s.defaultValue);
}

void WriteSettings(fw::Application& app)
{
    // A failed write changes nothing for the user; the process ends anyway.
    for (const SettingDefinition& s : SettingDefinitions())
        app.WriteProfileInt(QLatin1String(kSettingsSection), QLatin1String(s.name), *s.value);
}
