# Sourced by the two commands: how many jobs their builds and test runs use.
# JOBS=n from the environment on a machine others share, else one per core.
build_jobs() {
  local jobs=${JOBS:-$(nproc)}
  if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "JOBS=$JOBS is no number of jobs: give one from 1 up, for instance JOBS=4. Nothing was done." >&2
    return 1
  fi
  echo "$jobs"
}
