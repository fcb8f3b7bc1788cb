// varnok mount MOUNTPOINT: the drive's volume served through FUSE in the foreground. The image
// stays locked by this process, as for every command; SIGINT, SIGTERM, SIGHUP and SIGQUIT end
// the mount between two requests, so a change is always made whole first.
#include "mount/mount_command.h"

#include <sys/stat.h>

#include <memory>
#include <string>

#include "bios/bios.h"
#include "dosfs/dosfs.h"
#include "dosfs/trees.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/dosfs_front.h"

#if VARNOK_WITH_FUSE
#include "mount/fuse_front.h"
#include "mount/volume.h"
#endif

namespace varnok::command_mode {

#if VARNOK_WITH_FUSE

namespace {

// Failed transfers named, as for every command; no progress: a mount runs for long.
dosfs::Hooks MountHooks(Front& f) {
  dosfs::Hooks hooks;
  hooks.transfer_done = [&f](int sector, bool write, int status) {
    if (status != 0 && !(write && status == disk::kWriteProtected)) {
      Message(f, SectorNameOn(f.geometry, sector) + ": " + (write ? "write" : "read") +
                     " failed, BIOS status " + StatusText(static_cast<int16_t>(status)));
    }
  };
  return hooks;
}

// The time of entries without a date: the image's, else now.
std::time_t VolumeTime(Front& f) {
  struct stat st;
  const std::string image = DriveImagePath(f.command_line, f.p.DriveNum);
  if (!image.empty() && stat(image.c_str(), &st) == 0) return st.st_mtime;
  return std::time(nullptr);
}

}  // namespace

int RunMount(Front& f, const Options& o) {
  const std::string& mountpoint = o.operands[0];
  if (!PcFolder(mountpoint)) {
    Message(f, mountpoint + ": no such folder to mount on");
    return kExitUsage;
  }
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  // Every sector is read from the disk once and kept: the tree is read often.
  dosfs::ReadOnceStore store(*drive);
  mount::Settings settings;
  settings.read_only = o.read_only;
  settings.text = o.text;
  settings.volume_time = VolumeTime(f);
  settings.say = [&f](const std::string& text) { Message(f, text); };
  settings.now = Now;
  settings.changed = [&f] {
    const std::string unsaved = f.p.bios.OperationEnded();
    if (!unsaved.empty()) Message(f, unsaved);
  };
  settings.hooks = MountHooks(f);
  mount::Volume volume(store, settings);
  if (!volume.identity.outcome.ok()) return ReadFailed(f, volume.identity.outcome);
  if (!volume.identity.writable && !o.read_only) {
    Message(f, volume.identity.fs_name + " volumes are only read: mounted read-only");
    volume.settings.read_only = true;
  }
  mount::FuseRun run;
  run.mountpoint = mountpoint;
  run.read_only = volume.settings.read_only;
  run.stop = &interrupted;
  run.mounted = [&] {
    Message(f, volume.identity.fs_name + " volume mounted on " + mountpoint + " (fusermount3 -u " +
                   mountpoint + " or Ctrl-C ends it)");
  };
  run.serve = [](const std::function<void()>& request) {
    ChangeUnderWay held;
    request();
  };
  std::string error;
  if (mount::ServeMount(volume, run, error) != 0) {
    Message(f, error);
    return kExitFailed;
  }
  for (const std::string& line : mount::Unsaved(volume)) Message(f, line);
  Message(f, mountpoint + " is unmounted");
  return kExitGood;
}

#else

int RunMount(Front& f, const Options&) {
  Message(f, "this varnok was built without FUSE (libfuse3-dev): mount is not there");
  return kExitUsage;
}

#endif

}  // namespace varnok::command_mode
