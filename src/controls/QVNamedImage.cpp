/*
 * Finds icons among the compiled-in resources, preferring .svg to .png; an unknown name gives a
 * null icon.
 */
#include "controls/QVNamedImage.h"

#include <QFileInfo>

namespace QVNamedImage {

QIcon imageNamed(const QString& name)
{
    if (name.isEmpty())
        return {};
    for (const char* suffix : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return {};
}

QIcon themeImage(const QString& themeName, const QString& fallback)
{
    // The fallback is looked up on each call, even when the theme has the icon.
    return QIcon::fromTheme(themeName, imageNamed(fallback));
}

} // namespace QVNamedImage
