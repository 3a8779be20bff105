#pragma once

#include "platform/framework/Application.h"
#include "platform/framework/SingleInstance.h"
#include "settings/Settings.h"

#include <vector>

class TandrelDoc;

class TandrelApp : public fw::Application {
public:
    TandrelApp();
    ~TandrelApp() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    bool InitInstance() override;

    void OnFileOpen();
    void OnAppAbout();
    // Images that open in windows of their own without a file (app/UntitledImages.cpp).
    void OnEditPaste();
    void OnUpdateEditPaste(fw::CmdUI* ui);
    void OnWindowDifference();
    void OnUpdateWindowDifference(fw::CmdUI* ui);

    // The Open dialog's filter; saving has one of its own.
    QString openFilter;
    // Handed to the frames and dialogs that read or change them.
    Settings settings;

private:
    // Hands this start's files to a Tandrel running in the same session; true when it took
    // them, and this start is over.
    bool HandedToRunningInstance(const fw::CommandLineInfo& cmdInfo);

    // The two image documents a difference compares: the most recently active first.
    std::vector<TandrelDoc*> DifferencePair() const;

    fw::SingleInstance instance;
    int pastedCount = 0;
    int differenceCount = 0;
};

// The company key under which the settings are stored.
extern const char* const kCompanyKey;
// The session-bus name of the running instance.
extern const char* const kServiceName;
