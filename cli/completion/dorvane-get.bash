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
    -o | --output | --ca-certificate | -i | --input-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    -j | --jobs)
      COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16' -- "$cur"))
      return
      ;;
    --resolver | --url | --proxy | -U | --user-agent | -H | --header | --connections | --limit-rate)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-d --directory -o --output --resolve-only --resolver --url
      -i --input-file -j --jobs -q --quiet -v --verbose --ca-certificate --proxy -U --user-agent -H --header --connections --limit-rate -h --help --version' \
      -- "$cur"))
  fi
} && complete -o filenames -F _dorvane_get dorvane-get
