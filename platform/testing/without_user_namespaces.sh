#!/bin/sh
# Runs a command where no user namespace can be made, as on a system that refuses them (a
# container's seccomp profile, a distribution's restriction): inside a user namespace of its own
# whose limit of further user namespaces is 0, so that every attempt fails with ENOSPC. Nothing
# of the machine's settings changes. Exits 77 (a skip) where no user namespace can be made at all.
if ! unshare --user --map-root-user true 2>/dev/null; then
  echo "no user namespace can be made here, so none can be refused on purpose" >&2
  exit 77
fi
exec unshare --user --map-root-user sh -c \
  'echo 0 >/proc/sys/user/max_user_namespaces && "$@"; exit $?' sh "$@"
