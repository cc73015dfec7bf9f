#pragma once

#include "controls/QVColorView.h"

// The information bar: a colour view that keeps its child tagged 100 (the
// dynamic property "tag") centred horizontally.
class QVMetaInfoBarView : public QVColorView {
    Q_OBJECT
public:
    static constexpr int kCentredSubviewTag = 100;

    explicit QVMetaInfoBarView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
