// The speech model as the views see it: its one observable state, the download and load
// that makes it ready, and its cancellation. The speech service of the engine implements
// it; the views and the state know only this.
//
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>

namespace murvel {

class SpeechModelService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)

public:
  struct State {
    enum class Kind { idle, missing, downloading, loading, ready, failed };
    Kind kind = Kind::idle;
    double progress = 0;      // downloading
    std::int64_t loadMs = 0;  // ready
    QString message;          // failed
    static State idle() { return {}; }
    static State missing() { return make(Kind::missing); }
    static State downloading(double p) { return make(Kind::downloading, p); }
    static State loading() { return make(Kind::loading); }
    static State ready(std::int64_t ms) { return make(Kind::ready, 0, ms); }
    static State failed(QString m) { return make(Kind::failed, 0, 0, std::move(m)); }
    static State make(Kind k, double p = 0, std::int64_t ms = 0, QString m = {}) {
      State s;
      s.kind = k;
      s.progress = p;
      s.loadMs = ms;
      s.message = std::move(m);
      return s;
    }
    bool operator==(const State& o) const;
  };

  using QObject::QObject;

  virtual const State& state() const = 0;
  virtual QString stateText() const = 0;
  // A call while another one runs joins it: it returns when that one ends.
  virtual QCoro::Task<> downloadAndLoad() = 0;
  // Stops a running download; the model is then missing, not failed.
  virtual void cancelDownload() = 0;

signals:
  void stateChanged();
};

}  // namespace murvel
