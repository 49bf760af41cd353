#pragma once

#include "base/Exception.h"
#include "ui/SkinUnit.h"

#include <QStringList>
#include <QWidget>

// A skin object that records each element it is asked to apply, as
// "controlName:element", and fails on the element it is told to.
class RecordingSkin : public ISkin
{
public:
    QStringList Calls;
    QString FailOn;

    void ApplySkinElement(QWidget* window, const QString& element) override
    {
        Calls << window->objectName() + ":" + element;
        if (element == FailOn)
            throw Exception(QStringLiteral("Habillage impossible : ") + element);
    }
};
