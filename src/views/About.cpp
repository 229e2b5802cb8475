/*
 * Builds the About dialog: an icon, the product name, the test's purpose, the version, the
 * licence, the Qt version and the voice credit, each centred in one column above an OK button that
 * accepts the dialog. The size is fixed from the layout's size hint, at least 320 pixels wide, and
 * each showing centres the dialog on its screen.
 */
#include "About.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vigix {

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"frmAbout"_s);
    setWindowTitle(u"バージョン情報"_s);

    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(u":/icons/test32.svg"_s).pixmap(32, 32));
    lblProduct = new QLabel(u"VIGIX"_s, this);
    QFont bold = lblProduct->font();
    bold.setPixelSize(20);
    bold.setBold(true);
    lblProduct->setFont(bold);
    auto *purpose = new QLabel(u"注意の持続と抑制の検査（妨害刺激つき持続処理課題）"_s, this);
    // VIGIX_VERSION has to be defined as a string literal when the program is built, since
    // QStringLiteral accepts nothing else.
    lblVersion = new QLabel(u"バージョン %1"_s.arg(QStringLiteral(VIGIX_VERSION)), this);
    lblLicence = new QLabel(u"GNU General Public License version 3 (GPL-3.0)"_s, this);
    // qVersion() gives the Qt version loaded at run time, which can differ from the version the
    // program was built against.
    lblQt = new QLabel(u"Qt %1"_s.arg(QString::fromLatin1(qVersion())), this);
    // CC BY 4.0 asks for the credit, the licence and a note of the changes wherever the narrations go.
    lblVoice = new QLabel(u"ナレーションの声: HTS voice tohoku-f01 (happy)\n"
                          u"Copyright (c) 2015 Intelligent Communication Network (Ito-Nose) Laboratory, Tohoku University\n"
                          u"CC BY 4.0 (https://creativecommons.org/licenses/by/4.0/)\n"
                          u"Open JTalk で音声を合成し、無音を除いて音量をそろえています"_s,
                          this);
    lblVoice->setAlignment(Qt::AlignHCenter);
    QFont small = lblVoice->font();
    small.setPixelSize(10);
    lblVoice->setFont(small);
    auto *ok = new QPushButton(u"OK"_s, this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(6);
    // The casts give the braced list a single element type, QWidget *, so the loop can run over
    // the mixed labels.
    for (QWidget *line :
         {static_cast<QWidget *>(icon), static_cast<QWidget *>(lblProduct), static_cast<QWidget *>(purpose),
          static_cast<QWidget *>(lblVersion), static_cast<QWidget *>(lblLicence), static_cast<QWidget *>(lblQt),
          static_cast<QWidget *>(lblVoice)})
        layout->addWidget(line, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // Called once every widget is in the layout, so the hint covers all of them; a hint of 280×300
    // becomes 320×300.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void TfrmAbout::showEvent(QShowEvent *event)
{
    // Centred on the screen.
    if (const QScreen *desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
    // The dialog's size is fixed, so rect() is already final and the centre it is moved to is
    // exact.
    QDialog::showEvent(event);
}

} // namespace vigix
