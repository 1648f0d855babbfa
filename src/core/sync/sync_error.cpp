#include "core/sync/sync_error.h"

#include <cerrno>

namespace murvel {

namespace {

std::string describe(SyncError::Code code, std::string_view fileName) {
  const std::string file = "Die Datei „" + std::string(fileName) + "“";
  switch (code) {
    case SyncError::readFailed: return file + " konnte nicht geöffnet werden.";
    case SyncError::readNoPermission:
      return file + " konnte nicht geöffnet werden, da du nicht die erforderlichen Zugriffsrechte hast.";
    case SyncError::readCorrupt: return file + " konnte nicht geöffnet werden, da sie nicht das richtige Format hat.";
    case SyncError::readTooLarge: return file + " konnte nicht geöffnet werden, da sie zu groß ist.";
    case SyncError::notAPacket: return "Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben.";
    case SyncError::writeFailed: return file + " konnte nicht gesichert werden.";
    case SyncError::writeNoPermission:
      return file + " konnte nicht gesichert werden, da du nicht die erforderlichen Zugriffsrechte hast.";
    case SyncError::writeOutOfSpace:
      return file + " konnte nicht gesichert werden, da nicht genügend Speicherplatz vorhanden ist.";
  }
  return file + " konnte nicht geöffnet werden.";
}

}  // namespace

SyncError::SyncError(Code code, std::string_view fileName, int systemError)
    : std::runtime_error(describe(code, fileName)), code_(code), systemError_(systemError) {}

SyncError SyncError::forRead(int error, std::string_view fileName) {
  if (error == EACCES || error == EPERM) return SyncError(readNoPermission, fileName, error);
  if (error == EFBIG) return SyncError(readTooLarge, fileName, error);
  return SyncError(readFailed, fileName, error);
}

SyncError SyncError::forWrite(int error, std::string_view fileName) {
  if (error == EACCES || error == EPERM || error == EROFS) return SyncError(writeNoPermission, fileName, error);
  if (error == ENOSPC || error == EDQUOT) return SyncError(writeOutOfSpace, fileName, error);
  return SyncError(writeFailed, fileName, error);
}

}  // namespace murvel
