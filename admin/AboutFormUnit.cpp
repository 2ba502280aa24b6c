#include "admin/AboutFormUnit.h"

#include "host/GlobalsUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

QString InterfaceTitle(int32_t kind)
{
    switch (kind) {
    case ikDoorlock: return QStringLiteral("星桥云门锁接口");
    case ikPolice: return QStringLiteral("星桥云公安接口");
    case ikMember: return QStringLiteral("星桥云会员卡接口");
    case ikHand: return QStringLiteral("星桥云手牌接口");
    default: return {};
    }
}

TAboutForm::TAboutForm(QWidget* owner)
    : QDialog(owner)
    , Image1(new QLabel(this))
    , lblAppTitle(new QLabel(this))
    , lblVersion(new QLabel(this))
    , lblCopyright(new QLabel(this))
    , lblCompany(new QLabel(this))
    , mmo(new QPlainTextEdit(this))
    , btnOK(new QPushButton(QStringLiteral("确定(&O)"), this))
{
    setObjectName(QStringLiteral("AboutForm"));
    setFixedSize(413, 262);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(128, 128));
    Image1->setFixedWidth(132);
    Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lblAppTitle->setObjectName(QStringLiteral("lblAppTitle"));
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCompany->setObjectName(QStringLiteral("lblCompany"));
    mmo->setObjectName(QStringLiteral("mmo"));
    mmo->setEnabled(false);
    mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo->setFixedSize(245, 125);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblAppTitle);
    texts->addWidget(lblVersion);
    texts->addWidget(lblCopyright);
    texts->addWidget(lblCompany);
    texts->addWidget(mmo);
    auto* button = new QHBoxLayout;
    button->addStretch();
    button->addWidget(btnOK);
    texts->addLayout(button);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Image1);
    layout->addLayout(texts);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TAboutForm::FormCreate()
{
    const QString title = InterfaceTitle(InterfaceKind);
    setWindowTitle(QStringLiteral("关于 ") + title);
    lblAppTitle->setText(title);
    lblVersion->setText(QStringLiteral("版本 ") + QString::fromUtf8(KX720_VERSION));
    lblCopyright->setText(QStringLiteral("Copyright © 2026 kx720hand 项目"));
    lblCompany->setText(QStringLiteral("kx720hand 项目组"));
}
