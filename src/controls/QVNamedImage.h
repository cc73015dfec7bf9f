#pragma once

#include <QIcon>
#include <QString>

// The program's own images by name: the drawing compiled in as
// ":/images/<name>.svg" (or .png). A standard icon comes from the desktop's
// icon theme by its freedesktop name, with our drawing of `fallback` where
// no theme has it.
namespace QVNamedImage {

QIcon imageNamed(const QString& name);
QIcon themeImage(const QString& themeName, const QString& fallback);

} // namespace QVNamedImage
