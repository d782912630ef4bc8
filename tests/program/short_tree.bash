# The short build the stop-and-resume tests share, configured and built (when out of date) in
# the tree they name; sourced with the variables cmake, source_dir, tree, build_type and
# sanitize set and the mpiexec flags as $7. CTest runs those tests one at a time
# (RESOURCE_LOCK short_tree), so that no two build the tree at once.
# 40 steps, 4 records, checkpoints after steps 10, 20 and 30: Euler and
# Adams-Bashforth steps, a checkpoint with and without a later record.
export STRATFLOW_N=128 STRATFLOW_NPROC=4 STRATFLOW_NT=40 STRATFLOW_PLOT_FREQ=10
export STRATFLOW_CHECKPOINT_FREQ=10
mkdir -p "$tree"
if ! "$cmake" -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE="$build_type" \
    -DSTRATFLOW_SANITIZE="$sanitize" -DSTRATFLOW_TESTS=ON -DSTRATFLOW_SIZE_TESTS=OFF \
    -DSTRATFLOW_N=$STRATFLOW_N -DSTRATFLOW_NPROC=$STRATFLOW_NPROC -DSTRATFLOW_NT=$STRATFLOW_NT \
    -DSTRATFLOW_PLOT_FREQ=$STRATFLOW_PLOT_FREQ -DSTRATFLOW_CHECKPOINT_FREQ=$STRATFLOW_CHECKPOINT_FREQ \
    -DSTRATFLOW_MPIEXEC_FLAGS="$7" >"$tree.configure.log" 2>&1 ||
   ! "$cmake" --build "$tree" -j 2 --target stratflow stratflow_stop >"$tree.build.log" 2>&1; then
  cat "$tree.configure.log" "$tree.build.log" 2>/dev/null | tail -n 40
  echo "FAIL: the short build"
  exit 1
fi
