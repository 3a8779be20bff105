#pragma once

#include "platform/framework/Application.h"
#include "settings/Settings.h"

class TandrelApp : public fw::Application {
public:
    TandrelApp();
    ~TandrelApp() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    bool InitInstance() override;

    void OnFileOpen();
    void OnAppAbout();

    // The Open dialog's filter; saving has one of its own.
    QString openFilter;
    // Handed to the frames and dialogs that read or change them.
    Settings settings;
};

// The company key under which the settings are stored.
extern const char* const kCompanyKey;
