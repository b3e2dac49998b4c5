# The port library's five entry points, in the order a loader resolves them. The one list that
# the export files, the export checks and the test libraries are made from.
set(PORT_ENTRY_POINTS OPENCOM READBYTE SENDBYTE CLOSECOM TIMEOUT)
