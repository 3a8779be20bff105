/*
 * Runs the application object and returns its exit code.
 */
#include "app/TandrelApp.h"

int main(int argc, char** argv)
{
    TandrelApp app;
    return app.WinMain(argc, argv);
}
