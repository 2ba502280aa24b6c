/*
 * Wires three buttons to operations on a device that is looked up afresh at each click, and places
 * those buttons in a grid.
 */
#include "interface/PortButtonsFormUnit.h"

#include "admin/MessageBoxUnit.h"
#include "interface/KindDeviceUnit.h"

#include <QGridLayout>
#include <QPushButton>

void ConnectPortButtons(QWidget* form, QPushButton* OpenPortBtn, QPushButton* beepBtn, QPushButton* ClosePortBtn,
                        TPortDevice* (*device)())
{
    const auto onClick = [form, device](QPushButton* button, void (*operation)(TPortDevice&)) {
        // The form is also the connection's context object, so Qt drops the connection when the
        // form is destroyed and the captured pointer is not used afterwards.
        QObject::connect(button, &QPushButton::clicked, form, [form, device, operation] {
            TMessageBox::ReportErrors(form, [device, operation] {
                if (TPortDevice* current = device())
                    operation(*current);
            });
        });
    };
    // These lambdas capture nothing, which lets them convert to the plain function pointer onClick
    // takes.
    onClick(OpenPortBtn, [](TPortDevice& port) { port.OpenPort(); });
    onClick(beepBtn, [](TPortDevice& port) { port.Beep(); });
    onClick(ClosePortBtn, [](TPortDevice& port) { port.ClosePort(); });
}

void AddPortButtonRow(QGridLayout* layout, QPushButton* OpenPortBtn, QPushButton* beepBtn, QPushButton* ClosePortBtn)
{
    layout->addWidget(OpenPortBtn, 0, 0);
    layout->addWidget(beepBtn, 0, 1);
    layout->addWidget(ClosePortBtn, 0, 2);
    layout->setRowStretch(1, 1);
}
