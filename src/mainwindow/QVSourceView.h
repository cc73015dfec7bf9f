#pragma once

#include "model/QVGroupView.h"

// A pane with its 23-point bar along the top edge (the first child) and its
// content below (the second): the folder pane of the sidebar, laid out as
// the group pane is, and the info pane beside the browser.
class QVSourceView : public QVGroupView {
    Q_OBJECT
public:
    using QVGroupView::QVGroupView;
};
