#pragma once

#include <cstddef>

void RegisterStrings();
void RegisterMenus();
void RegisterAccelerators();
void RegisterDialogs();
void RegisterIcons();
void RegisterToolBars();

// res/toolbar.bmp, compiled in by CMake so that the program needs no files
// beside it.
extern const unsigned char kToolBarBitmap[];
extern const std::size_t kToolBarBitmapSize;
