#!/bin/sh
# Stands in for pkexec where a suite's package commands are to stay in
# flight, as while the authentication dialog is up: it takes its input and
# never starts the package script. It ends when its input closes.
exec cat >/dev/null
