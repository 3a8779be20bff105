#pragma once

void RegisterStrings();
void RegisterMenus();
void RegisterAccelerators();
void RegisterDialogs();
void RegisterIcons();
