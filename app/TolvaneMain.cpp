#include "TolvaneMain.h"

#include "TApplication.h"
#include "about/TAboutBox.h"
#include "main/Ttolvane.h"
#include "webview/EngineWebView.h"

int TolvaneMain(int argc, char* argv[]) {
    EngineWebView::PrepareProcess();

    // The program reads no command line: Qt and the engine are given the program's name alone.
    char fallbackName[] = "tolvane";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    TApplication Application(qtArgc, qtArgv);

    const int code = Application.Run([&] {
        Application.CreateForm(tolvane);
        Application.CreateForm(AboutBox);
    });
    tolvane = nullptr;
    AboutBox = nullptr;
    return code;
}
