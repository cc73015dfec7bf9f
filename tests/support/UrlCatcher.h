#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace larkspin::test {

// Takes the file URLs the desktop would open (QDesktopServices), keeping
// their local paths, for as long as it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url);
};

} // namespace larkspin::test
