#!/bin/sh
# Stands in for objdump in check_tables.sh: "saved_listing.sh -p FILE" prints
# FILE, a listing objdump -p made of the module, so that the check reads what
# each release's binutils print whichever the machine has.
cat "$2"
