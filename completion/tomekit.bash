# bash completion for tomekit: its commands, their options, the orders, the formats and files.

_tomekit() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "export import list stats --help --version" -- "$cur")
    return 0
  fi

  local command=${COMP_WORDS[1]}
  case $prev in
    --order)
      mapfile -t COMPREPLY < <(compgen -W "stored title author series year rating read added due" -- "$cur")
      return 0
      ;;
    --format)
      case $command in
        export) mapfile -t COMPREPLY < <(compgen -W "csv tsv json" -- "$cur") ;;
        list) mapfile -t COMPREPLY < <(compgen -W "tsv csv json" -- "$cur") ;;
        stats) mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur") ;;
      esac
      return 0
      ;;
    --duplicates)
      mapfile -t COMPREPLY < <(compgen -W "skip add update" -- "$cur")
      return 0
      ;;
    --filter | --fields)
      # A query, or field names: nothing to offer.
      return 0
      ;;
  esac

  local options=""
  case $command in
    export) options="--filter --order --format --help" ;;
    list) options="--fields --order --format --help" ;;
    import) options="--duplicates --help" ;;
    stats) options="--format --help" ;;
    *) return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  case $command in
    export | import)
      # Files; directories too, to walk into.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
  esac
  return 0
}

complete -F _tomekit tomekit
