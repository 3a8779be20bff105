/*
 * One table ties each setting's name and default to a member of Settings, and the constructor,
 * Read and Write loop over it, so a row added there is set up, loaded and saved alike. A member
 * without a row would stay uninitialised and would not be stored.
 */
#include "settings/Settings.h"

#include "platform/framework/Application.h"

const char* const kSettingsSection = "Settings";

const std::array<SettingDefinition, 6>& SettingDefinitions()
{
    static const std::array<SettingDefinition, 6> definitions{{
        {"ResizeWidth", 640, &Settings::resizeWidth},
        {"ResizeHeight", 480, &Settings::resizeHeight},
        {"ResizeLockAspect", 1, &Settings::resizeLockAspect},
        {"ResizeWindowOnZoom", 1, &Settings::resizeWindowOnZoom},
        {"LinkViews", 0, &Settings::linkViews, true},
        {"ShowTransparency", 0, &Settings::showTransparency, true},
    }};
    return definitions;
}

// The defaults are declared once, in the table above.
Settings::Settings()
{
    for (const SettingDefinition& s : SettingDefinitions())
        this->*s.value = s.defaultValue;
}

void Settings::Read(const fw::Application& app)
{
    for (const SettingDefinition& s : SettingDefinitions()) {
        const int value = app.GetProfileInt(QLatin1String(kSettingsSection), QLatin1String(s.name), s.defaultValue);
        // An onOff row accepts 0 or 1 only: LinkViews stored as 7 reads as 0, its default, while
        // ResizeWidth stored as 7 is kept as 7.
        this->*s.value = s.onOff && value != 0 && value != 1 ? s.defaultValue : value;
    }
}

void Settings::Write(fw::Application& app) const
{
    // A failed write changes nothing for the user; the process ends anyway.
    for (const SettingDefinition& s : SettingDefinitions())
        app.WriteProfileInt(QLatin1String(kSettingsSection), QLatin1String(s.name), this->*s.value);
}
