#pragma once

#include "platform/framework/Dialog.h"

struct Settings;

// One new dimension from the other, keeping the old ratio: the integer part of
// given * oldOther / oldGiven + 0.5, in double precision. An old dimension of 0
// (a document without an image) has no ratio and gives 0; a quotient beyond
// the int range gives the nearest int.
int AspectDimension(int given, int oldOther, int oldGiven);

// Asks for the new pixel size of the active image; while the aspect ratio is
// locked, a change to one new dimension recomputes the other.
class ResizeDlg : public fw::Dialog {
public:
    // OK stores the accepted size and lock in settings.
    explicit ResizeDlg(Settings& settings);

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void DoDataExchange(fw::DataExchange* pDX) override;
    void OnOK() override;

    void OnChangeNewWidth();
    void OnChangeNewHeight();
    void OnClickLockAspect();

    int oldWidth = 0;
    int oldHeight = 0;
    int newWidth = 0;
    int newHeight = 0;
    int lockAspect = 0;

private:
    Settings& settings;
};
