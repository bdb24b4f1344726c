// WAV playback through QSoundEffect.
#include "platform/widgets/sound.h"

#include "core/log.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include <map>

namespace orv::sound {

namespace {

bool probe() {
  if (!QMediaDevices::audioOutputs().isEmpty()) return true;
  log::out("Sound unavailable: no audio output device found. Sounds are off.\n");
  return false;
}

}  // namespace

bool available() {
  static const bool yes = probe();
  return yes;
}

void play(const std::string& path) {
  if (!available()) return;
  const QString file = QString::fromStdString(path);
  if (!QFileInfo(file).isFile()) return;
  // One effect per file, owned by the application object, so repeated hovers reuse it.
  static std::map<std::string, QPointer<QSoundEffect>> effects;
  auto& effect = effects[path];
  if (!effect) {
    effect = new QSoundEffect(QCoreApplication::instance());
    effect->setSource(QUrl::fromLocalFile(file));
  }
  if (effect->status() == QSoundEffect::Error) return;
  // One sound at a time: a new sound stops one that is still playing.
  for (auto& [other_path, other] : effects) {
    if (other && other != effect && other->isPlaying()) other->stop();
  }
  effect->play();
}

}  // namespace orv::sound
