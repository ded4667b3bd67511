#!/bin/sh
# Stops the tree's MongoDB server. Tandril runs this script in the folder of
# mongod, with the server's configuration file as $1; a copy in usr/bin/ may
# be edited (it is never overwritten).
exec ./mongod --shutdown -f "$1"
