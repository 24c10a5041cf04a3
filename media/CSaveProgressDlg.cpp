#include "CSaveProgressDlg.h"

#include "EngineMessages.h"
#include "UiServices.h"
#include "WindowMessageEvent.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr UINT IDS_SAVE_CAPTION = 11;
constexpr UINT EXPORT_START_MS = 500;

// The dialog's layout in pixels: 179 x 35 dialog units at the usual 8-point font.
constexpr QSize kDialogSize{269, 57};
constexpr QRect kProgressRect{9, 20, 177, 18};
constexpr QRect kCancelRect{195, 16, 68, 24};
// Room a window manager's title bar takes beside the caption (icon and buttons).
constexpr int kTitleBarExtra = 120;

} // namespace

CSaveProgressDlg::CSaveProgressDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Saving Processed Wave File");
    setFixedSize(kDialogSize);
    setModal(true);
    m_progress = new QProgressBar(this);
    m_progress->setGeometry(kProgressRect);
    // The percentage done, inside the bar.
    m_progress->setTextVisible(true);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->setAlignment(Qt::AlignCenter);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setGeometry(kCancelRect);
    m_btnCancel->setDefault(true);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CSaveProgressDlg::~CSaveProgressDlg() {
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_START);
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_FINISH);
    if (m_bMp3Source)
        m_engine.CloseMp3Source();
}

void CSaveProgressDlg::SetResourceModule(HINSTANCE module) {
    m_hResModule = module;
    m_engine.SetResourceModule(module);
}

BOOL CSaveProgressDlg::OpenSourceMp3(const std::string& path) {
    m_bMp3Source = true;
    return m_engine.OpenMp3Source(path);
}

BOOL CSaveProgressDlg::OpenSourceWav(const std::string& path) {
    m_bMp3Source = false;
    return m_engine.OpenWavForExport(path);
}

BOOL CSaveProgressDlg::CreateOutput(const std::string& path) {
    return m_engine.CreateOutputFile(path);
}

int CSaveProgressDlg::DoModal() {
    OnInitDialog();
    return exec();
}

int CSaveProgressDlg::Progress() const {
    return m_progress->value();
}

QString CSaveProgressDlg::ProgressText() const {
    return m_progress->isTextVisible() ? m_progress->text() : QString();
}

BOOL CSaveProgressDlg::OnInitDialog() {
    Ui().SetTimer(HwndOf(this), IDT_EXPORT_START, EXPORT_START_MS);
    m_engine.m_bExportRun = TRUE;
    m_engine.m_hProgressWnd = HwndOf(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    setWindowTitle(QString::fromStdString(LoadModuleString(m_hResModule, IDS_SAVE_CAPTION)));
    FitCaption();
    return TRUE;
}

bool CSaveProgressDlg::event(QEvent* e) {
    if (const WindowMessageEvent* msg = WindowMessageEvent::From(e)) {
        if (msg->message() == WM_TIMER)
            OnTimer(UINT(msg->wParam()));
        else if (msg->message() == UM_EXPORT_PROGRESS)
            OnProgress(msg->wParam());
        return true;
    }
    return QDialog::event(e);
}

void CSaveProgressDlg::FitCaption() {
    // The window is made wide enough for its whole caption in the title bar (in the
    // title bar's bold face); the bar takes the extra width.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int caption = QFontMetrics(titleFont).horizontalAdvance(windowTitle());
    const int width = std::max(kDialogSize.width(), caption + kTitleBarExtra);
    const int extra = width - kDialogSize.width();
    setFixedSize(width, kDialogSize.height());
    m_progress->setGeometry(kProgressRect.adjusted(0, 0, extra, 0));
    m_btnCancel->setGeometry(kCancelRect.translated(extra, 0));
}

void CSaveProgressDlg::OnTimer(UINT id) {
    // Each timer is killed before its work, so neither tick can re-enter the loop.
    if (id == IDT_EXPORT_FINISH) {
        Ui().KillTimer(HwndOf(this), IDT_EXPORT_FINISH);
        if (m_bMp3Source) {
            m_engine.CloseMp3Source();
            m_bMp3Source = false;
        }
        m_bFinished = true;
        accept();
        return;
    }
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_START);
    if (m_bMp3Source)
        m_engine.ExportMp3();
    else
        m_engine.ExportWav();
}

void CSaveProgressDlg::OnProgress(WPARAM wParam) {
    m_progress->setValue(int(wParam & 0xFFFF));
}

void CSaveProgressDlg::OnCancel() {
    m_engine.m_bExportRun = FALSE;
}

// The dialog ends only through the finish timer, once the output is closed.
void CSaveProgressDlg::reject() {
    OnCancel();
}

void CSaveProgressDlg::closeEvent(QCloseEvent* e) {
    OnCancel();
    if (!m_bFinished)
        e->ignore();
}
