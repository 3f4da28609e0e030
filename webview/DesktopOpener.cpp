#include "DesktopOpener.h"

#include "net/EngineEnvironment.h"
#include "net/WebAddress.h"

#include <QProcess>
#include <QString>
#include <QUrl>

bool DesktopOpener::Open(const QUrl& address) {
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({address.toString(QUrl::FullyEncoded)});
    opener.setProcessEnvironment(EngineEnvironment::ForOtherPrograms());
    opener.setStandardInputFile(QProcess::nullDevice());
    return opener.startDetached();
}

bool DesktopOpener::OpenInBrowser(const QUrl& address) {
    if (!WebAddress::Is(address))
        return false;
    return Open(address);
}
