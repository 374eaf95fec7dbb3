# shellcheck shell=bash
# Sourced by the build and test scripts: how many jobs this machine takes.
#   HM_JOBS       compile jobs: one a core, but no more than one per 2 GB of
#                 the memory available now (a C++ compile of this project
#                 takes up to about 2 GB)
#   HM_TEST_JOBS  test programs at once: one a core, no more than one per GB
# Both at least 1; either may be set beforehand to override.
hm_cores=$(nproc 2>/dev/null || echo 2)
hm_mem_kb=$(awk '/^MemAvailable:/ { print $2; exit }' /proc/meminfo 2>/dev/null || true)
[ -n "$hm_mem_kb" ] || hm_mem_kb=$((4 * 1024 * 1024))
hm_fit() {  # cores, memory per job in kB
  local by_mem=$((hm_mem_kb / $2))
  local n=$(( $1 < by_mem ? $1 : by_mem ))
  echo $(( n < 1 ? 1 : n ))
}
HM_JOBS=${HM_JOBS:-$(hm_fit "$hm_cores" $((2 * 1024 * 1024)))}
HM_TEST_JOBS=${HM_TEST_JOBS:-$(hm_fit "$hm_cores" $((1024 * 1024)))}
export HM_JOBS HM_TEST_JOBS
unset -f hm_fit
unset hm_cores hm_mem_kb
