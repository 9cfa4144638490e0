// phase_bar.h: a bar whose text is the run's phase and counts ("正在读取：第 12,000/40,000 行"),
// shown while it is busy too, where QProgressBar shows none: a sheet of undeclared size still
// tells the rows read.
#pragma once

#include <QProgressBar>
#include <QString>

namespace app {

class PhaseBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return phase_; }
    void set_phase(const QString& phase)
    {
        if (phase == phase_)
            return;
        phase_ = phase;
        setTextVisible(!phase_.isEmpty());
        update();
    }

private:
    QString phase_;
};

}  // namespace app
