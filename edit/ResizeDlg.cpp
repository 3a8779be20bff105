#include "edit/ResizeDlg.h"

#include "platform/framework/Controls.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Numbers.h"
#include "res/Ids.h"
#include "settings/Settings.h"

using namespace fw;

int AspectDimension(int given, int oldOther, int oldGiven)
{
    // Checked before dividing, so 0 / 0 and n / 0 are never formed.
    if (oldGiven == 0)
        return 0;
    return SaturatingInt(double(given) * double(oldOther) / double(oldGiven) + 0.5);
}

const MessageMap* ResizeDlg::Map()
{
    static const MessageMap map{Dialog::Map(), {
        OnNotify(IDC_NEW_WIDTH, EN_CHANGE, &ResizeDlg::OnChangeNewWidth),
        OnNotify(IDC_NEW_HEIGHT, EN_CHANGE, &ResizeDlg::OnChangeNewHeight),
        OnNotify(IDC_LOCK_ASPECT, BN_CLICKED, &ResizeDlg::OnClickLockAspect),
    }};
    return &map;
}

ResizeDlg::ResizeDlg(Settings& settings) : Dialog(IDD_RESIZE), settings(settings) {}

void ResizeDlg::DoDataExchange(DataExchange* pDX)
{
    DDX_Text(pDX, IDC_OLD_WIDTH, oldWidth);
    DDX_Text(pDX, IDC_OLD_HEIGHT, oldHeight);
    DDX_Text(pDX, IDC_NEW_WIDTH, newWidth);
    DDX_Text(pDX, IDC_NEW_HEIGHT, newHeight);
    // The box has two states: a remembered 2 means locked, and shows so.
    if (!pDX->m_bSaveAndValidate && lockAspect == BST_INDETERMINATE)
        lockAspect = BST_CHECKED;
    DDX_Check(pDX, IDC_LOCK_ASPECT, lockAspect);
}

// The handlers' own writes raise change notifications inside the exchange,
// where the framework drops them, so a user's change is recomputed once.
void ResizeDlg::OnChangeNewWidth()
{
    if (lockAspect == 0)
        return;
    if (!UpdateData(true))
        return;
    newHeight = AspectDimension(newWidth, oldHeight, oldWidth);
    UpdateData(false);
}

void ResizeDlg::OnChangeNewHeight()
{
    if (lockAspect == 0)
        return;
    if (!UpdateData(true))
        return;
    newWidth = AspectDimension(newHeight, oldWidth, oldHeight);
    UpdateData(false);
}

void ResizeDlg::OnClickLockAspect()
{
    if (!UpdateData(true))
        return;
    if (lockAspect == 1) {
        newHeight = AspectDimension(newWidth, oldHeight, oldWidth);
        UpdateData(false);
    }
}

void ResizeDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    settings.resizeWidth = newWidth;
    settings.resizeHeight = newHeight;
    settings.resizeLockAspect = lockAspect;
    EndDialog(IDOK);
}
