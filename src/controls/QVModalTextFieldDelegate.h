#pragma once

#include <QString>
#include <QtGlobal>

class QVModalTextField;

// Told once of an edit committed in a QVModalTextField; never of a
// cancelled one.
class QVModalTextFieldDelegate {
public:
    virtual ~QVModalTextFieldDelegate() = default;
    virtual void textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text) = 0;
};
