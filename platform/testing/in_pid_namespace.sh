#!/bin/sh
# Runs a command in a pid namespace of its own, with a /proc of that namespace: whatever the
# command signals, kill(-1) included, nothing outside the namespace is reached. As a user who may
# not make one, in a user namespace of its own as well. Exits 77 (a skip) where the system allows
# neither.
for way in "--pid --fork --mount-proc" "--user --map-root-user --pid --fork --mount-proc"; do
  # shellcheck disable=SC2086
  if unshare $way true 2>/dev/null; then
    # The command runs below the namespace's first process, as it would anywhere else.
    # shellcheck disable=SC2086
    exec unshare $way sh -c '"$@"; exit $?' sh "$@"
  fi
done
echo "no pid namespace can be made here (unshare refused it)" >&2
exit 77
