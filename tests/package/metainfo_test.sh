#!/usr/bin/env bash
# The AppStream metainfo passes appstreamcli's checks, pedantic ones included.
# Skipped (77) only where appstreamcli is not installed.
set -euo pipefail
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed"; exit 77; }
appstreamcli validate --no-net --pedantic "$1"
