#pragma once

class QPrinter;

namespace fw {

// One print job: the printer, how it was asked for, and the page being printed.
struct PrintInfo {
    QPrinter* printer = nullptr;
    bool direct = false;   // the current printer, no dialog unless there is none
    bool preview = false;
    int minPage = 1;
    int maxPage = 0;       // 0: never set, so one page is printed
    int currentPage = 1;
};

} // namespace fw
