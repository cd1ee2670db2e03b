# The programs and files a real-kernel guest is built from, as the arguments of
# tests/linux/qemu_e2e.sh prepare (and of the scripts that pass them on to it): one list for the
# tests and the benchmarks that boot the guest.
set(TESSARIN_GUEST_PROGRAM_ARGS
    --vendor ${TESSARIN_TARGET_VENDOR_ID}
    --guest-test $<TARGET_FILE:hidraw_guest_test>
    --conformance $<TARGET_FILE:conformance_linux_tests>
    --emulator $<TARGET_FILE:tessarin-uhid-keyboard>
    --script $<TARGET_FILE:tessarin-script>
    --ctl $<TARGET_FILE:tessarinctl>
    --rule ${CMAKE_BINARY_DIR}/packaging/linux/70-tessarin-config.rules)
