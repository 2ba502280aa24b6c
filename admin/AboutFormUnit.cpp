#include "admin/AboutFormUnit.h"

#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The About picture, 132 x 238: a wristband tag on a blue panel, drawn so that no image file is needed.
QPixmap AboutPicture()
{
    QPixmap picture(132, 238);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both points have x = 0, so the colour changes only from top to bottom over the full height
    // of 238.
    QLinearGradient panel(0, 0, 0, 238);
    panel.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    panel.setColorAt(1, QColor(0x0b, 0x2a, 0x52));
    painter.fillRect(picture.rect(), panel);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe8, 0xee, 0xf6));
    // The band covers x 50 to 82 and y 24 to 174, so its centre is (66, 99), the point the tag and
    // the arcs are also centred on. Moving one means moving all three.
    painter.drawRoundedRect(QRectF(50, 24, 32, 150), 14, 14);  // the band
    painter.setBrush(QColor(0xf5, 0xa6, 0x23));
    painter.drawEllipse(QPointF(66, 99), 26, 26);  // the tag
    painter.setPen(QPen(QColor(0x0b, 0x2a, 0x52), 3));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: a
    // start of 45 * 16 and a span of 90 * 16 draw the top quarter, from 45 to 135 degrees. Radius
    // 8 gives the square from (58, 91) with side 16.
    for (int radius : {8, 14})
        painter.drawArc(QRectF(66 - radius, 99 - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    // A size in pixels, not points, keeps the text within its 30-pixel box whatever the screen's
    // resolution.
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRectF(0, 190, 132, 30), Qt::AlignCenter, QStringLiteral("KX720"));
    return picture;
}

}  // namespace

TAboutForm::TAboutForm(const QString& title, QWidget* owner)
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
    // The picture (132) and the memo (245) take 377 of the 413 pixels across, which leaves 36 for
    // margins and spacing.
    setFixedSize(413, 262);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(AboutPicture());
    // Takes its size from the pixmap, so the pixmap must be set first.
    Image1->setFixedSize(Image1->pixmap().size());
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
    FormCreate(title);
}

void TAboutForm::FormCreate(const QString& title)
{
    setWindowTitle(QStringLiteral("关于 ") + title);
    lblAppTitle->setText(title);
    lblVersion->setText(QStringLiteral("版本 ") + QString::fromUtf8(KX720_VERSION));
    lblCopyright->setText(QStringLiteral("Copyright © 2026 kx720hand 项目"));
    lblCompany->setText(QStringLiteral("kx720hand 项目组"));
}
