#pragma once

#include <QVariant>

#include <memory>

// A number shared by the operations of one scan and replaced whole between
// publishes. Only the serial scan queue reads and writes it.
class QVMutableNumber {
public:
    explicit QVMutableNumber(const QVariant& number = QVariant())
        : m_number(number)
    {
    }

    static std::shared_ptr<QVMutableNumber> mutableNumberWithNumber(const QVariant& number)
    {
        return std::make_shared<QVMutableNumber>(number);
    }

    QVariant number() const { return m_number; }
    void setNumber(const QVariant& number) { m_number = number; }

private:
    QVariant m_number;
};
