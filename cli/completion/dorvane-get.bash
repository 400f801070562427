# bash completion for dorvane-get
_dorvane_get() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -d | --directory)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -o | --output | --ca-certificate)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --resolver | --url | --proxy | -U | --user-agent | -H | --header | --connections | --limit-rate)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-d --directory -o --output --resolve-only --resolver --url
      -q --quiet -v --verbose --ca-certificate --proxy -U --user-agent -H --header --connections --limit-rate -h --help --version' \
      -- "$cur"))
  fi
} && complete -o filenames -F _dorvane_get dorvane-get
