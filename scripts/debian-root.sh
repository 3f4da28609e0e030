# Sourced by scripts/ci-release and scripts/ci-package: a Debian root of another release under the
# clone's build folder, made by debootstrap (minbase) from the archive this machine's apt uses,
# and ways to run this tree's scripts in it as root, as a new user of that release would.
#   debian_root SUITE   makes build/debian-SUITE, or takes the one a finished run left; sets droot
#   root_enter          mounts /proc, /sys, /dev, /dev/pts and /dev/shm in it and copies this tree
#                       to /src/tolvane there; everything is unmounted again on exit, also on failure
#   root_run CMD...     runs CMD in /src/tolvane inside, with a clean environment
#   root_leave          ends what still runs inside and unmounts (the exit trap calls it)
# Everything stays under build/: the root, its apt cache and the builds inside it.

droot=''
droot_mounts=()

# The archive that apt here uses for Debian itself and for its security updates.
host_archive() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if ! apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null | grep -q .; then
    apt-get update -q >/dev/null
  fi
  local targets
  targets=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null | sort -u)
  archive_main=$(awk -v c="$codename" '$2 == c { print $1; exit }' <<<"$targets")
  archive_security=$(awk '$2 ~ /-security$/ { print $1; exit }' <<<"$targets")
  [ -n "$archive_main" ] || archive_main=http://deb.debian.org/debian
  archive_main=${archive_main%/}
  archive_security=${archive_security%/}
}

# Mounts an earlier run could not take down (it was killed): gone before anything is removed or
# mounted again, so that nothing here ever deletes through a /dev bound in.
root_unmount_stale() {
  local m
  awk -v r="$droot/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r |
    while read -r m; do umount "$m" 2>/dev/null || umount -l "$m"; done
}

debian_root() {
  # SUITE-backports: that release with Qt WebEngine from its backports, as a user who took it
  # from there would have it; everything else stays the release's own.
  local suite=$1 release=${1%-backports}
  droot=$build_root/debian-$suite
  root_unmount_stale
  # A root is taken again only if debootstrap and its first apt-get update both went through.
  if [ -f "$droot/.tolvane-root-ready" ]; then
    echo "Debian root: $droot (made before)"
    return 0
  fi
  install_missing debootstrap
  host_archive
  rm -rf --one-file-system "$droot"
  mkdir -p "$build_root"
  echo "Debian root: debootstrap --variant=minbase $release $droot $archive_main"
  # The unstable script serves every release since trixie, so testing and the next one work too.
  debootstrap --variant=minbase "$release" "$droot" "$archive_main" \
    /usr/share/debootstrap/scripts/sid
  # Updates and security fixes as a Debian system gets them; suites that do not exist (unstable
  # has neither) are left out.
  local list=$droot/etc/apt/sources.list
  echo "deb $archive_main $release main" >"$list"
  cp /etc/hosts "$droot/etc/hosts"
  cp -L /etc/resolv.conf "$droot/etc/resolv.conf"
  local extra said
  # The release itself first, so that its own failure is said as its own.
  if ! said=$(chroot "$droot" apt-get update -q 2>&1); then
    if grep -q 'expired' <<<"$said"; then
      # A frozen snapshot of the archive (testing's may be one) whose Release files have
      # expired: in this root only, apt is told not to check their dates.
      echo "Debian root: $release's Release files have expired; this root does not check their dates"
      echo 'Acquire::Check-Valid-Until "false";' >"$droot/etc/apt/apt.conf.d/99tolvane-snapshot"
      said=$(chroot "$droot" apt-get update -q 2>&1) || true
    fi
    if ! chroot "$droot" apt-get update -q >/dev/null 2>&1; then
      echo "Debian root: apt-get update of $release from $archive_main failed:" >&2
      grep -E '^(E|W|Err):' <<<"$said" >&2 || echo "$said" | tail -n 5 >&2
      exit 1
    fi
  fi
  for extra in "$archive_main $release-updates" ${archive_security:+"$archive_security $release-security"}; do
    echo "deb $extra main" >>"$list"
    if ! said=$(chroot "$droot" apt-get update -q 2>&1); then
      echo "Debian root: ${extra#* } left out: $(grep '^E:' <<<"$said" | head -n1)"
      sed -i '$d' "$list"
    fi
  done
  if [ "$release" != "$suite" ]; then
    echo "deb $archive_main $suite main" >>"$list"
    # Every package built from Qt WebEngine's source, Qt PDF's included.
    printf 'Package: src:qt6-webengine\nPin: release n=%s\nPin-Priority: 500\n' "$suite" \
      >"$droot/etc/apt/preferences.d/99tolvane-backports"
    if ! said=$(chroot "$droot" apt-get update -q 2>&1); then
      echo "Debian root: apt-get update of $suite failed:" >&2
      grep -E '^(E|W|Err):' <<<"$said" >&2 || echo "$said" | tail -n 5 >&2
      exit 1
    fi
  fi
  chroot "$droot" apt-get update -q >/dev/null
  touch "$droot/.tolvane-root-ready"
}

root_mount() {
  mount "$@"
  droot_mounts+=("${@: -1}")
}

root_enter() {
  trap root_leave EXIT
  trap 'exit 130' INT TERM
  cp /etc/hosts "$droot/etc/hosts"
  cp -L /etc/resolv.conf "$droot/etc/resolv.conf"
  root_mount -t proc proc "$droot/proc"
  root_mount -t sysfs sysfs "$droot/sys"
  root_mount --bind /dev "$droot/dev"
  # Private, so that what is mounted below never shows on this machine's own /dev.
  mount --make-private "$droot/dev" 2>/dev/null || true
  root_mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$droot/dev/pts"
  root_mount -t tmpfs -o mode=1777,nosuid,nodev shm "$droot/dev/shm"
  # The tree as a fresh clone has it: the tracked files and new ones, no build output. A build
  # folder left inside by an earlier run is kept, as a developer's own build would be.
  mkdir -p "$droot/src/tolvane"
  find "$droot/src/tolvane" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$droot/src/tolvane"
  else
    (cd "$top" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$droot/src/tolvane"
  fi
}

root_run() {
  chroot "$droot" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    LANG=C.UTF-8 TERM=dumb CI="${CI:-}" /bin/bash -c 'cd /src/tolvane && exec "$@"' bash "$@"
}

# Every process whose root is the Debian root: only what this script started runs there.
root_processes() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$droot" ] && echo "${p#/proc/}"
  done
  return 0
}

root_leave() {
  [ -n "$droot" ] || return 0
  local pids
  pids=$(root_processes)
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null || true
    local end=$((SECONDS + 10))
    while [ -n "$(root_processes)" ] && [ $SECONDS -lt $end ]; do sleep 0.2; done
    pids=$(root_processes)
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  fi
  local i
  for ((i = ${#droot_mounts[@]} - 1; i >= 0; i--)); do
    umount "${droot_mounts[i]}" 2>/dev/null || umount -l "${droot_mounts[i]}" ||
      echo "could not unmount ${droot_mounts[i]}" >&2
  done
  droot_mounts=()
}
