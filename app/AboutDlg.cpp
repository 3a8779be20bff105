/*
 * Ties the dialog to its template, IDD_ABOUTBOX, adding no behaviour.
 */
#include "app/AboutDlg.h"

#include "res/Ids.h"

CAboutDlg::CAboutDlg() : fw::Dialog(IDD_ABOUTBOX) {}
