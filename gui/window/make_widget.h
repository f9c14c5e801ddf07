// Controls sit at fixed places on the fixed-size forms, named as the text table names them.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace oxa::gui {

template <class W> W* MakeWidget(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace oxa::gui
